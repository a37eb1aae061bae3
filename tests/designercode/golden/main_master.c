//#################################################
// demo
// author: 
// <date>
//#################################################
#include "str.h"
#include "mcu.h"
#include "SYSTEMconf.h"
#include "UART0conf.h"
#include "TIMER0conf.h"
#include "GPIOconf.h"

// define user interrupt function here
// it is used to handle the interrupt by the user
void user_interrupt(void)
{
}

int main(void)
{

	// define your variables here

	// end define

	//initialize and config system
	sys_init();
	configSYSTEM();
	configUART0();
	configTIMER0();
	configGPIO();
	//end of config

	//infinite loop to keep the system running
	for (;;) {

				/***************************************************************
				 * for communication between this mcu and other mcu
				 * use void CommSend(char receive_mcu_id, char cmd[]) 
				 *	to send command cmd to mcu with id of receive_mcu_id
			 * use int CommRecv(char & send_mcu_id, char cmd[]) 
				 *	to receive command cmd, 
				 *	send_mcu_id will store the id of the mcu where the commande is from
				 **************************************************************/


				/***************************************************************
				 * UART0: uart0_puts(s) sends text, uart0_put8(c) a byte,
				 * uart0_get8() waits for a received byte
				 **************************************************************/


				/***************************************************************
				 * Timer 0: RT_T0_Flag() tells when a period has passed,
				 * RT_T0_ReadCnt() reads the count
				 **************************************************************/


				/***************************************************************
				 * GPIO: gpio_write(v) sets the outputs, gpio_read() reads the port
				 **************************************************************/

	} //end of the infinite loop to keep the system running
	 return 0;
}
